# The ray casts see the model's KxfaceBDRY (model/KxfacePROJ.h), the extent search the geometry's
# one of the same name (geometry/KxsrfEXTREME.h): the two cannot share a unity batch.
set_source_files_properties(${CMAKE_SOURCE_DIR}/measure/KxrayINTSEC.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
