# FreeType with fontconfig, libjpeg and Mesa's off-screen renderer are not linked: each is opened at
# run time the first time it is needed (KxrunLIB), so that a batch run, which draws no text and
# writes no image, neither loads nor relocates them; only their headers are needed here. The gl
# calls of the display code go to the context current on the thread (KxglENTRY).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QR_DISPLAY_DEPS REQUIRED freetype2 fontconfig libjpeg)
pkg_check_modules(QR_OSMESA REQUIRED osmesa)
# libjpeg for the image tests, which read the written files back (display/tests/deps.cmake).
pkg_check_modules(QR_JPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(qr_display PUBLIC ${CMAKE_DL_LIBS})
target_include_directories(qr_display SYSTEM PUBLIC ${QR_DISPLAY_DEPS_INCLUDE_DIRS})
target_include_directories(qr_display SYSTEM PRIVATE ${QR_OSMESA_INCLUDE_DIRS})

# The stroke fonts beside the program, made from the public-domain Hershey fonts.
set(_qr_hershey_dir /usr/share/hershey-fonts)
set(_qr_stroke_fonts "fcunicode:futural" "fc1001:rowmans" "fc1002:rowmand" "fc1003:scripts")
set(_qr_stroke_outputs "")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(_qr_pair IN LISTS _qr_stroke_fonts)
  string(REPLACE ":" ";" _qr_pair "${_qr_pair}")
  list(GET _qr_pair 0 _qr_name)
  list(GET _qr_pair 1 _qr_source)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${_qr_name}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/hershey-stroke-font.py
            ${_qr_hershey_dir}/${_qr_source}.jhf ${CMAKE_BINARY_DIR}/${_qr_name}
    DEPENDS ${_qr_hershey_dir}/${_qr_source}.jhf ${CMAKE_SOURCE_DIR}/tools/hershey-stroke-font.py
    COMMENT "Stroke font ${_qr_name} from the Hershey font ${_qr_source}")
  list(APPEND _qr_stroke_outputs ${CMAKE_BINARY_DIR}/${_qr_name})
endforeach()
add_custom_target(qr_stroke_fonts ALL DEPENDS ${_qr_stroke_outputs})
add_dependencies(qr_display qr_stroke_fonts)
