/*
 * Turns failures around the scratch file into errors that name the path and carry a template with
 * its parts; CarryAttributes returns only when the folder's call reports no error.
 */
#include "batch/ScratchFile.h"

namespace fe::batch {

namespace {

std::string AttributesError(const std::string& Path) {
    return "Cannot read the attributes of \"" + Path + "\"";
}

} // namespace

// The text promises that nothing was replaced, so this must be called before the move, as
// CheckStillThere does.
void ReportChanged(const std::string& Source) {
    throw Exception("\"" + ExpandFileName(Source) +
                        "\" changed while it was read; nothing was replaced",
                    TErrorKind::Other, {TErrorTemplate::Changed, {ExpandFileName(Source)}});
}

void CarryAttributes(TReplaceFolder& Folder, TFileStream& Like, TFileStream& Scratch,
                     bool Replacing, const std::string& Dest, TFileInfo& LikeNow) {
    using TStep = TReplaceFolder::TAttributeStep;
    TStep Step = TStep::Read;
    // LikeNow brings back what was read of the listed file, which Replace then hands to CheckLike.
    const int Error =
        Folder.CarryAttributes(Like.Handle(), Scratch.Handle(), Replacing, Step, &LikeNow);
    if (Error == 0)
        return;
    switch (Step) {
    case TStep::Read:
        throw EOSError(Error, AttributesError(Dest), {TErrorTemplate::ReadAttributes, {Dest}});
    case TStep::Permissions:
        throw EOSError(Error, "Cannot set the permissions of \"" + Dest + "\"",
                       {TErrorTemplate::SetPermissions, {Dest}});
    case TStep::AccessList:
        // Leaves the switch for the throw below, so a failure here does not return normally
        // either.
        break;
    }
    throw Exception("Cannot give \"" + ExpandFileName(Dest) +
                        "\" the access list and extended attributes of the listed file. " +
                        SysErrorMessage(Error),
                    platform::ErrorKindOf(Error),
                    {TErrorTemplate::CarryAccessList, {ExpandFileName(Dest)}, Error});
}

} // namespace fe::batch
