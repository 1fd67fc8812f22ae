# The image tests read the JPEG files written back with libjpeg itself.
target_link_libraries(test_display PRIVATE PkgConfig::QR_JPEG)
