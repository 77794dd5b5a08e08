#pragma once

#include <string>
#include <vector>

// The list of files the command line's names stand for, in order: each name
// with its wildcards expanded and made full as the system's programs do
// (cli/Names.h). With `recursive` a directory stands for every regular file
// under it whose name holds the marker, in byte order of the names, each
// directory's files and subdirectories sorted together, depth first; links
// found on the way are not followed. A directory that cannot be read stays in
// the list at its place, where the batch meets it as a file it cannot open.
std::vector<std::string> FileList(const std::vector<std::string>& names, bool recursive);
