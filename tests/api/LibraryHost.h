// A test host for the engine library: a bundle in a temporary home whose
// Resources folder holds the library (a link to the build's testing library,
// or a copy for another account) and
// the data sets a test asks for, the library loaded from there with dlopen
// and its nineteen exports bound with dlsym, and unloaded at the end.
//
//   LibraryBundle bundle;                       // temporary home and bundle
//   bundle.AddDataSet("Lumaro.dat", {{"Resources/Lumaro.nameval.txt", text}});
//   bundle.SetStoredInt("", "DebugMode", 4);    // under "SOFTWARE\OrvaneLumaro\"
//   LoadedLibrary lib(bundle.LibraryPath());
//   lib.Initialize(1234, "Game", 3, 9.95f, 0, 6);
#pragma once

#include "api/NimbrelSolution.h"
#include "support/AnotherAccount.h"
#include "support/TempDir.h"

#include <map>
#include <string>
#include <vector>

// The library the build made.
std::string BuiltLibraryPath();
// The same library as the tests load it: the frame time named in
// NIMBREL_TEST_FRAME_SECONDS when it is loaded is every frame's time.
std::string TestingLibraryPath();
// The trial program beside the testing library.
std::string TestingTrialProgramPath();

// The source folder of one sample data set ("Lumaro", "Application",
// "Channel").
std::string SampleDataSetFolder(std::string const& set);

// The sample bundle's Resources folder as the build made it (data sets
// "Lumaro.dat", "Application.dat", "Channel.dat" with the catalogue, themes
// and pointers a menu session needs).
std::string BuiltSampleResources();
// The staged source folder of a built sample data set ("Lumaro", ...): the
// files exactly as packed into "<set>.dat".
std::string BuiltSampleStage(std::string const& set);

// A member of a zip archive, as Python's zipfile reads it; throws when it
// cannot be read.
std::string PythonMember(std::string const& archive, std::string const& member);

// Text of an ASCII name-value list file with the pairs in order.
std::string NameValueListFile(std::vector<std::pair<std::string, std::string>> const& pairs);
// Text of a version record file; a negative number leaves the property out.
std::string VersionRecordFile(long number, std::string const& info);

// A picture cache of a one-colour picture of side x side pixels, as the
// cache's writer makes it: a few kilobytes, whatever memory the picture
// takes once decoded.
std::string OneColourPictureCache(unsigned side);

// Packs the members (path in the archive -> contents) into a zip archive of
// stored members at archivePath; the archive's folder must exist.
void PackDataSet(std::string const& archivePath, std::map<std::string, std::string> const& members);

class LibraryBundle
{
public:
    LibraryBundle();

    TempHome& Home() { return m_Home; }
    TempHome const& Home() const { return m_Home; }
    // "<home>/Game.app/Contents/Resources"
    std::string const& Resources() const { return m_Resources; }
    std::string LibraryPath() const { return m_Resources + "/NimbrelSolution.so"; }

    // Packs the members into a zip archive of stored members in Resources.
    void AddDataSet(std::string const& archiveName, std::map<std::string, std::string> const& members) const;
    // Packs a sample data set folder the same way.
    void AddSampleDataSet(std::string const& archiveName, std::string const& folder) const;
    // Copies the three built sample data sets into Resources.
    void AddBuiltSampleDataSets() const;
    // Makes the bundle one the account runs from: the library and the trial
    // program copied in from the build (which the account may not reach),
    // and the home given to it.
    void GiveTo(AccountId const& account) const;

    // An integer of the all-users settings store, in its stored form; subKey
    // "" is the library key, otherwise the application ID.
    void SetStoredInt(std::string const& subKey, std::string const& name, int value) const;
    std::string StoredValuePath(std::string const& subKey, std::string const& name) const;
    // "<per-user data folder>/<application ID>/"
    std::string UserDataFolder(int applicationID) const;

private:
    TempHome m_Home;
    std::string m_Resources;
};

class LoadedLibrary
{
public:
    explicit LoadedLibrary(std::string const& path);
    ~LoadedLibrary();
    LoadedLibrary(LoadedLibrary const&) = delete;
    LoadedLibrary& operator=(LoadedLibrary const&) = delete;

    bool IsLoaded() const { return m_Handle != nullptr; }
    std::string const& LoadError() const { return m_LoadError; }
    // Unloads; true when the library's image is gone from the process.
    bool Unload();

    QVPFN_Initialize Initialize = nullptr;
    QVPFN_ShutDown ShutDown = nullptr;
    QVPFN_EnterMenuSession EnterMenuSession = nullptr;
    QVPFN_IsTheMenuSessionComplete IsTheMenuSessionComplete = nullptr;
    QVPFN_DrawNextFrameIntoBuffer DrawNextFrameIntoBuffer = nullptr;
    QVPFN_GetNumberOfRectsToUpdate GetNumberOfRectsToUpdate = nullptr;
    QVPFN_GetUpdateRect GetUpdateRect = nullptr;
    QVPFN_SetMousePosition SetMousePosition = nullptr;
    QVPFN_HandleMacEvent HandleMacEvent = nullptr;
    QVPFN_SetPalette SetPalette = nullptr;
    QVPFN_GetValueAsString GetValueAsString = nullptr;
    QVPFN_GetValueAsInt GetValueAsInt = nullptr;
    QVPFN_GetValueAsFloat GetValueAsFloat = nullptr;
    QVPFN_GetLastErrorInformation GetLastErrorInformation = nullptr;
    QVPFN_SetTrackingMetadata SetTrackingMetadata = nullptr;
    QVPFN_GetDLLVersionAsString GetDLLVersionAsString = nullptr;
    QVPFN_GetDLLVersionAsInt GetDLLVersionAsInt = nullptr;
    QVPFN_IsASystemUpdateRequired IsASystemUpdateRequired = nullptr;
    QVPFN_EnableWindowsMouseCursor EnableWindowsMouseCursor = nullptr;
    // The testing library's setting of every frame's time; null (as the
    // next) in the shipped library.
    void (*SetFrameSeconds)(float seconds) = nullptr;
    // The testing library's redraw of the whole picture at the next frame.
    void (*ForgetPicture)() = nullptr;

private:
    std::string m_Path;
    void* m_Handle = nullptr;
    std::string m_LoadError;
};
