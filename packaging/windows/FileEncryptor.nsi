; The installer of FileEncryptor for Windows (makensis from NSIS 3), in Simplified Chinese.
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DARCH=win64 -DSTAGE=folder -DOUTFILE=setup.exe
;            FileEncryptor.nsi
; ARCH is win64 (64-bit stub, installs into the 64-bit Program Files) or win32. STAGE holds
; FileEncryptor.exe and fecrypt.exe, and what scripts/windows-stage.sh puts beside them:
; libgcrypt-20.dll and libgpg-error-0.dll, THIRD-PARTY.txt and COPYING.LIB.txt. -DNO_FECRYPT
; leaves fecrypt.exe out (a build of the window alone, for tests). -DSIGN="COMMAND" signs the
; installer and the uninstaller with COMMAND FILE (scripts/sign-windows.sh) once each is made;
; -DUNINSTALLER_COPY=FILE keeps a copy of the signed uninstaller there.
;
; Two ways to install, chosen on the second page:
;   for me only    into %LOCALAPPDATA%\Programs\FileEncryptor, everything under HKCU and the
;                  user's own Start menu; needs no administrator rights. The default when the
;                  installer runs without them.
;   for all users  into Program Files, HKLM and the common Start menu; needs administrator
;                  rights: chosen without them, the installer starts itself again through
;                  the system's elevation prompt ("runas") and the first one ends.
; The installer carries a Start-menu shortcut, a "Send To" entry (the installing user's
; SendTo folder: Windows has no common one), the right-click entry "用蓝松晚钟文件加密器打开" on
; every file (HKxx\Software\Classes\*\shell\FileEncryptor, MultiSelectModel Player so that
; Explorer passes every selected file, each launch handing its file to the window already
; open), optionally a desktop shortcut and the install folder on the PATH (for fecrypt.exe in
; a console). The uninstaller removes all of it.
;
; Command line (silent installs, /S):
;   /AllUsers /CurrentUser   the way to install; without either, all users when the installer
;                            has administrator rights, else the current user
;   /Desktop /Path           also the desktop shortcut / the PATH entry
;   /D=FOLDER                the folder (last, unquoted, as NSIS wants it)
Unicode true
!ifdef SIGN
    !ifdef UNINSTALLER_COPY
        !uninstfinalize '${SIGN} --copy-to "${UNINSTALLER_COPY}" "%1"'
    !else
        !uninstfinalize '${SIGN} "%1"'
    !endif
    !finalize '${SIGN} "%1"'
!endif
!if "${ARCH}" == "win64"
    Target amd64-unicode
!else
    Target x86-unicode
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!define PRODUCT "蓝松晚钟文件加密器"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\FileEncryptor"
!define VERB_KEY "Software\Classes\*\shell\FileEncryptor"
!define VERB_TEXT "用蓝松晚钟文件加密器打开"
!define USER_ENV_KEY "Environment"
!define SYSTEM_ENV_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "蓝松晚钟"
VIAddVersionKey /LANG=2052 "LegalCopyright" "蓝松晚钟"

; makensis works in this script's folder.
!define MUI_ICON "../../src/gui/win32/FileEncryptor.ico"
!define MUI_UNICON "../../src/gui/win32/FileEncryptor.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "启动${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram

; The pages' pictures are the program's icon, drawn at build time by the script that draws the
; icon itself (24-bit BMPs, the same bytes on every build): the welcome and finish pages' side
; (164 x 314) and the other pages' header (150 x 57, at its right end).
!tempfile WIZARD_BMP
!tempfile HEADER_BMP
!system 'python3 "../../scripts/make-windows-icon.py" --installer "${WIZARD_BMP}" "${HEADER_BMP}"' = 0
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BMP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_BMP}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${HEADER_BMP}"
!define MUI_HEADERIMAGE_UNBITMAP "${HEADER_BMP}"

Var AllUsers    ; 1: for all users, 0: for me only
Var IsAdmin     ; 1 when the installer runs with administrator rights
Var DirGiven    ; 1 when /D= chose the folder
Var ModeAll     ; the page's two radio buttons
Var ModeMe

; The pictures go in without their file times (made at build time, they would make every
; build's bytes new); the stage's files keep theirs, the commit's.
SetDateSave off
; Modern UI's own titles ("欢迎使用 蓝松晚钟文件加密器 安装程序") wrap in the title's two lines
; with one character left alone on the second: these fit on one.
!define MUI_WELCOMEPAGE_TITLE "欢迎安装${PRODUCT}"
!insertmacro MUI_PAGE_WELCOME
Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT}安装完成"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT}卸载完成"
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "SimpChinese"
SetDateSave on
!delfile "${WIZARD_BMP}"
!delfile "${HEADER_BMP}"

; Shell folders, registry root (SHCTX) and the default folder follow the way of installing.
!macro APPLY_MODE
    ${If} $AllUsers == 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
    ${If} $DirGiven != 1
        ${If} $AllUsers == 1
!if "${ARCH}" == "win64"
            StrCpy $INSTDIR "$PROGRAMFILES64\FileEncryptor"
!else
            StrCpy $INSTDIR "$PROGRAMFILES\FileEncryptor"
!endif
        ${Else}
            StrCpy $INSTDIR "$LOCALAPPDATA\Programs\FileEncryptor"
        ${EndIf}
    ${EndIf}
!macroend

Function ModePage
    !insertmacro MUI_HEADER_TEXT "选择安装方式" "为谁安装${PRODUCT}？"
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 24u "可以只为自己安装（不需要管理员权限），也可以为这台电脑的所有用户安装（需要管理员权限）。"
    Pop $0
    ${NSD_CreateRadioButton} 10u 34u 90% 12u "仅为我安装（&M）"
    Pop $ModeMe
    ${NSD_CreateRadioButton} 10u 52u 90% 12u "为这台电脑的所有用户安装（&A）"
    Pop $ModeAll
    ${If} $AllUsers == 1
        ${NSD_Check} $ModeAll
    ${Else}
        ${NSD_Check} $ModeMe
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ModePageLeave
    ${NSD_GetState} $ModeAll $0
    ${If} $0 == ${BST_CHECKED}
        ${If} $IsAdmin != 1
            ; Start again with the system's elevation prompt; this instance ends once it has.
            ExecShell "runas" "$EXEPATH" "/AllUsers"
            ${If} ${Errors}
                MessageBox MB_ICONEXCLAMATION|MB_OK "没有取得管理员权限，无法为所有用户安装。请选择“仅为我安装”。"
                Abort
            ${EndIf}
            Quit
        ${EndIf}
        StrCpy $AllUsers 1
    ${Else}
        StrCpy $AllUsers 0
    ${EndIf}
    !insertmacro APPLY_MODE
FunctionEnd

; The program itself is started through Explorer, so that it runs with the user's ordinary
; rights even after an elevated install: an elevated window would take no files dropped from
; Explorer.
Function StartProgram
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\FileEncryptor.exe"'
FunctionEnd

; Adds the size in bytes of $INSTDIR\NAME to $0 (the files are a few MiB: no overflow).
!macro ADD_FILE_SIZE NAME
    FileOpen $1 "$INSTDIR\${NAME}" r
    FileSeek $1 0 END $2
    FileClose $1
    IntOp $0 $0 + $2
!macroend

Section "程序文件（必需）" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${STAGE}\FileEncryptor.exe"
!ifndef NO_FECRYPT
    File "${STAGE}\fecrypt.exe"
!endif
    ; The LGPL libraries, beside the programs so that a user can replace them, and their notices.
    File "${STAGE}\libgcrypt-20.dll"
    File "${STAGE}\libgpg-error-0.dll"
    File "${STAGE}\THIRD-PARTY.txt"
    File "${STAGE}\COPYING.LIB.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\FileEncryptor.exe"

    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "蓝松晚钟"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\FileEncryptor.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "AllUsers" $AllUsers
    ; What Apps & features shows as the size: the files installed here, in KiB rounded up.
    StrCpy $0 0
    !insertmacro ADD_FILE_SIZE "FileEncryptor.exe"
!ifndef NO_FECRYPT
    !insertmacro ADD_FILE_SIZE "fecrypt.exe"
!endif
    !insertmacro ADD_FILE_SIZE "libgcrypt-20.dll"
    !insertmacro ADD_FILE_SIZE "libgpg-error-0.dll"
    !insertmacro ADD_FILE_SIZE "THIRD-PARTY.txt"
    !insertmacro ADD_FILE_SIZE "COPYING.LIB.txt"
    !insertmacro ADD_FILE_SIZE "uninstall.exe"
    IntOp $0 $0 + 1023
    IntOp $0 $0 >> 10
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "“发送到”菜单中的入口" SecSendTo
    ; $SENDTO is the installing user's folder in either way of installing.
    CreateShortcut "$SENDTO\${PRODUCT}.lnk" "$INSTDIR\FileEncryptor.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "SendToShortcut" "$SENDTO\${PRODUCT}.lnk"
SectionEnd

Section "文件右键菜单“${VERB_TEXT}”" SecVerb
    WriteRegStr SHCTX "${VERB_KEY}" "" "${VERB_TEXT}"
    WriteRegStr SHCTX "${VERB_KEY}" "Icon" "$INSTDIR\FileEncryptor.exe,0"
    WriteRegStr SHCTX "${VERB_KEY}" "MultiSelectModel" "Player"
    WriteRegStr SHCTX "${VERB_KEY}\command" "" '"$INSTDIR\FileEncryptor.exe" "%1"'
SectionEnd

Section /o "桌面快捷方式" SecDesktop
    CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\FileEncryptor.exe"
SectionEnd

; Splits the PATH in $0 at ";" and gives back in $0 the elements that are not $INSTDIR (in
; any case, with or without a closing "\"); $4 is 1 when $INSTDIR was among them. Empty
; elements are dropped. For the installer and the uninstaller both.
!macro PATH_WITHOUT_INSTDIR PREFIX
Function ${PREFIX}PathWithoutInstDir
    StrCpy $1 ""       ; the elements kept
    StrCpy $2 1        ; the index of the next element
    StrCpy $4 0
    loop:
        ClearErrors
        ${WordFind} "$0" ";" "E+$2" $3
        ${If} ${Errors}
            ; 1: no separator at all, the whole PATH is one element; else past the last one.
            ${If} $3 != 1
            ${OrIf} $2 != 1
                Goto finished
            ${EndIf}
            StrCpy $3 "$0"
            StrCpy $2 0 ; this element ends the loop
        ${EndIf}
        ${If} $3 == "$INSTDIR"
        ${OrIf} $3 == "$INSTDIR\"
            StrCpy $4 1
        ${ElseIf} $3 != ""
            ${If} $1 == ""
                StrCpy $1 "$3"
            ${Else}
                StrCpy $1 "$1;$3"
            ${EndIf}
        ${EndIf}
        ${If} $2 == 0
            Goto finished
        ${EndIf}
        IntOp $2 $2 + 1
        Goto loop
    finished:
    StrCpy $0 $1
FunctionEnd
!macroend
!insertmacro PATH_WITHOUT_INSTDIR ""
!insertmacro PATH_WITHOUT_INSTDIR "un."

; The PATH is read and written as a whole string: one longer than NSIS' string buffer would
; come back cut off, so such a PATH is left alone and the log says so.

; A fresh profile has no Path value under HKCU\Environment: one the installer creates is
; marked in the uninstall entry (PathCreated) and removed again by the uninstaller once our
; folder was its only element; a value that was there stays, empty or not.

Section /o "命令行可用 fecrypt（加入 PATH）" SecPath
    ClearErrors
    ${If} $AllUsers == 1
        ReadRegStr $0 HKLM "${SYSTEM_ENV_KEY}" "Path"
    ${Else}
        ReadRegStr $0 HKCU "${USER_ENV_KEY}" "Path"
    ${EndIf}
    ; Set when the value is missing (and when it is no string, which is left alone below).
    StrCpy $6 0
    ${If} ${Errors}
    ${AndIf} $0 == ""
        StrCpy $6 1
    ${EndIf}
    StrLen $1 "$0;$INSTDIR"
    ${If} $1 >= ${NSIS_MAX_STRLEN}
        DetailPrint "PATH 太长，未加入安装文件夹。"
        Goto done
    ${EndIf}
    StrCpy $5 $0
    Call PathWithoutInstDir
    ${If} $4 == 1 ; already there: nothing to add
        Goto done
    ${EndIf}
    StrCpy $0 $5
    ${If} $0 == ""
        StrCpy $0 "$INSTDIR"
    ${Else}
        StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    ${If} $AllUsers == 1
        WriteRegExpandStr HKLM "${SYSTEM_ENV_KEY}" "Path" "$0"
    ${Else}
        WriteRegExpandStr HKCU "${USER_ENV_KEY}" "Path" "$0"
    ${EndIf}
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "AddedToPath" 1
    ${If} $6 == 1
        WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "PathCreated" 1
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
done:
SectionEnd

; After the sections, whose indices it uses.
Function .onInit
!if "${ARCH}" == "win64"
    SetRegView 64
!endif
    StrCpy $DirGiven 0
    ${If} $INSTDIR != ""
        StrCpy $DirGiven 1
    ${EndIf}
    StrCpy $IsAdmin 0
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 == "Admin"
        StrCpy $IsAdmin 1
    ${EndIf}
    StrCpy $AllUsers $IsAdmin
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/AllUsers" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/CurrentUser" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 0
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/Desktop" $R1
    ${IfNot} ${Errors}
        SectionSetFlags ${SecDesktop} ${SF_SELECTED}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/Path" $R1
    ${IfNot} ${Errors}
        SectionSetFlags ${SecPath} ${SF_SELECTED}
    ${EndIf}
    ${If} $AllUsers == 1
    ${AndIf} $IsAdmin != 1
    ${AndIf} ${Silent}
        ; A silent install cannot ask for elevation; it says why it stops.
        SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
        Quit
    ${EndIf}
    !insertmacro APPLY_MODE
FunctionEnd

Function un.onInit
!if "${ARCH}" == "win64"
    SetRegView 64
!endif
    ; The way this copy was installed: its uninstall entry under HKLM names this folder.
    StrCpy $AllUsers 0
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
        StrCpy $AllUsers 1
    ${EndIf}
    ${If} $AllUsers == 1
        SetShellVarContext all
        UserInfo::GetAccountType
        Pop $0
        ${If} $0 != "Admin"
            ${If} ${Silent}
                SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
                Quit
            ${EndIf}
            ExecShell "runas" "$EXEPATH" "_?=$INSTDIR"
            Quit
        ${EndIf}
    ${Else}
        SetShellVarContext current
    ${EndIf}
FunctionEnd

Section "Uninstall"
    ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $0 == 1
        ${If} $AllUsers == 1
            ReadRegStr $0 HKLM "${SYSTEM_ENV_KEY}" "Path"
        ${Else}
            ReadRegStr $0 HKCU "${USER_ENV_KEY}" "Path"
        ${EndIf}
        StrLen $1 $0
        ${If} $1 < ${NSIS_MAX_STRLEN}
            Call un.PathWithoutInstDir
            ReadRegDWORD $1 SHCTX "${UNINSTALL_KEY}" "PathCreated"
            ${If} $AllUsers == 1
                ${If} $0 == ""
                ${AndIf} $1 == 1
                    DeleteRegValue HKLM "${SYSTEM_ENV_KEY}" "Path"
                ${Else}
                    WriteRegExpandStr HKLM "${SYSTEM_ENV_KEY}" "Path" "$0"
                ${EndIf}
            ${Else}
                ${If} $0 == ""
                ${AndIf} $1 == 1
                    DeleteRegValue HKCU "${USER_ENV_KEY}" "Path"
                ${Else}
                    WriteRegExpandStr HKCU "${USER_ENV_KEY}" "Path" "$0"
                ${EndIf}
            ${EndIf}
            SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
        ${EndIf}
    ${EndIf}
    ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "SendToShortcut"
    ${If} $0 != ""
        Delete "$0"
    ${EndIf}
    DeleteRegKey SHCTX "${VERB_KEY}"
    Delete "$DESKTOP\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\FileEncryptor.exe"
    Delete "$INSTDIR\fecrypt.exe"
    Delete "$INSTDIR\libgcrypt-20.dll"
    Delete "$INSTDIR\libgpg-error-0.dll"
    Delete "$INSTDIR\THIRD-PARTY.txt"
    Delete "$INSTDIR\COPYING.LIB.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
