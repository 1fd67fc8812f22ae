# The string table text is compiled in from resources/strings.tsv.
set(_qr_strings_src ${CMAKE_SOURCE_DIR}/resources/strings.tsv)
set(_qr_strings_out ${CMAKE_BINARY_DIR}/generated/KxstringDATA.cpp)
add_custom_command(
  OUTPUT ${_qr_strings_out}
  COMMAND ${CMAKE_COMMAND} -DIN=${_qr_strings_src} -DOUT=${_qr_strings_out}
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
  DEPENDS ${_qr_strings_src} ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
  COMMENT "Embedding the string table")
target_sources(qr_resources PRIVATE ${_qr_strings_out})
