#pragma once

#include <string>
#include <vector>

#include "cli/Names.h"
#include "decode/Decode.h"

// The list of files the command line's names stand for, in order: each name
// with its wildcards expanded (where it is a pattern) and made full as the
// system's programs do (cli/Names.h). With `recursive` a directory stands for the patch files
// under it (AddPatchFiles, decode/PatchFiles.h).
std::vector<ListedFile> FileList(const std::vector<Argument>& names, bool recursive);
