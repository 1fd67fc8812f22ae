// The readable source of the schema data file (data/pelmar.txt) turned into the layout the loader
// reads (translators/xt/KxpsSCHEMA.h). The build runs it through translators/xt/gen/KxpelmarGEN.cpp to write
// "pelmar" into the program folder; tests make data files of their own with it.
#pragma once

#include <string>
#include <string_view>

// Compiles a source text into the bytes of a data file. False with a message naming the line when
// the source is not well formed.
bool KxPsCompileSource(std::string_view text, std::string& bytes, std::string& error);
