; The installer of FileEncryptor for Windows (makensis from NSIS 3).
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DARCH=win64 -DSTAGE=folder -DOUTFILE=setup.exe
;            FileEncryptor.nsi
; ARCH is win64 (64-bit stub, installs into the 64-bit Program Files) or win32. STAGE holds
; FileEncryptor.exe and fecrypt.exe. Installs both, a Start-menu shortcut and an uninstaller
; registered with the system ("Apps & features"); /S installs silently, /D=FOLDER chooses the
; folder. -DNO_FECRYPT leaves fecrypt.exe out (a build of the window alone, for tests).
Unicode true
!if "${ARCH}" == "win64"
    Target amd64-unicode
!else
    Target x86-unicode
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define PRODUCT "蓝松晚钟文件加密器"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\FileEncryptor"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!if "${ARCH}" == "win64"
    InstallDir "$PROGRAMFILES64\FileEncryptor"
!else
    InstallDir "$PROGRAMFILES\FileEncryptor"
!endif
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "蓝松晚钟"
VIAddVersionKey /LANG=2052 "LegalCopyright" "蓝松晚钟"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    SetShellVarContext all
!if "${ARCH}" == "win64"
    SetRegView 64
!endif
FunctionEnd

Function un.onInit
    SetShellVarContext all
!if "${ARCH}" == "win64"
    SetRegView 64
!endif
FunctionEnd

Section "Install"
    SetOutPath "$INSTDIR"
    File "${STAGE}\FileEncryptor.exe"
!ifndef NO_FECRYPT
    File "${STAGE}\fecrypt.exe"
!endif
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\FileEncryptor.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "蓝松晚钟"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\FileEncryptor.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\FileEncryptor.exe"
    Delete "$INSTDIR\fecrypt.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
