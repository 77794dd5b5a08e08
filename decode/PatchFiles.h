#pragma once

#include <string>
#include <vector>

#include "decode/Decode.h"

// Appends every patch file under `directory`: each regular file whose name
// holds the marker (as OutputPath finds it), in the walk's order
// (file/Tree.h), with what the walk appends in its place where a folder or a
// patch file cannot be read or named, so that the batch meets it as a file
// it cannot open. Each is listed with `directory` as the folder that stood
// for it.
void AddPatchFiles(const std::string& directory, std::vector<ListedFile>& files);
