// Path-name helpers shared by strings and the file layer.
#pragma once

// The part behind the last '/' or '\' (the whole text when there is none);
// "In Path Name Null!" for a null pointer.
char const* GetFileNameFromPathName(char const* path);
char* GetFileNameFromPathName(char* path);
