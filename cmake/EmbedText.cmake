# Writes the text file IN into OUT as the C++ string kQuorlinStringTableText.
file(READ "${IN}" content)
set(delim "QRSTRTAB")
file(WRITE "${OUT}" "extern const char* const kQuorlinStringTableText;\nconst char* const kQuorlinStringTableText = R\"${delim}(${content})${delim}\";\n")
