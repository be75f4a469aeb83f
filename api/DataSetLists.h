// The data sets the library reads and the lists of records in them: mounting
// "Lumaro" with its patches, "Application.dat" and "Channel.dat" into the
// archive tree, building and unloading the name-value lists and version
// records, and finding a record by name.
#pragma once

#include <string>

class CNameValuePairList;
class CAssetVersionInfo;

// The program folder becomes the data folder; the data set "Lumaro" (".ZIP",
// else ".DAT") and every patch archive ("QZD") are mounted. True when the
// data set itself is mounted: it is there and its directory reads. False
// also where the data folder's set-up refused (a listing the system failed,
// the set or a patch whose mount the system failed, an archive below it
// that does not open), with its reason in why.
bool MountLibraryDataSets(std::string* why = nullptr);
// "Application.dat" and "Channel.dat" of the program folder, each as a new
// tree at the root; a missing archive is skipped. One the system does not
// let be opened or read is skipped too, and (when leftOut is given) a
// sentence naming its file and the error is added to leftOut.
void MountApplicationDataSet(std::string* leftOut = nullptr);
void MountChannelDataSet(std::string* leftOut = nullptr);
// Every list with an automatic build path builds itself now.
void BuildDataSetLists();
// Deletes every loaded record of every list.
void UnloadDataSetLists();
// Unmounts every archive so that the next initialisation mounts anew.
void UnmountDataSets();
// Whether any data set is mounted: none is between an unmount and the next
// mount.
bool DataSetsMounted();

// The loaded name-value list of that name ("Application", "Channel",
// "Lumaro"), or null when the data sets hold none.
CNameValuePairList* FindNameValuePairList(char const* name);
// The loaded version record of that name, or null when absent.
CAssetVersionInfo* FindVersionRecord(char const* name);
// The same, but a missing record, or a file of that name of another class,
// is the fatal not-found report.
CAssetVersionInfo* GetRequiredVersionRecord(char const* name);
