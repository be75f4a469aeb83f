// What a menu session of type 1 needs from the library's data set "Lumaro",
// whose absence ends it by the fatal not-found report: each record by a part
// of the path of its files in the staged set, and the name the report gives.
#pragma once

#include <vector>

struct NeededRecord
{
    char const* part; // part of the staged path of the record's files
    char const* name; // what the not-found report names
    // Whether the session reads what the record holds: the branding holder
    // is needed as a frame, but its picture is the channel's, put in it.
    bool contentRead = true;
};

inline std::vector<NeededRecord> const& NeededRecords()
{
    static std::vector<NeededRecord> const records = {
        {"Purchase_Background.", "Purchase_Background"},
        {"BrandingLogoHolder.", "BrandingLogoHolder", false},
        {"MousePointer.Sequence", "MousePointer"},
        {"MouseText.Sequence", "MouseText"},
        {"MouseFinger.Sequence", "MouseFinger"},
        {"Lumaro Main 1024.FONT.TXT", "Lumaro Main 1024"},
        {"QVManagerData.managerinfo.txt", "QVManagerData"},
        {"QVReferralLayout.guiform.txt", "QVReferralLayout"},
        {"Plain.RAzadavSkin", "Plain"},
        {"Lumaro.version.txt", "Lumaro"},
    };
    return records;
}
