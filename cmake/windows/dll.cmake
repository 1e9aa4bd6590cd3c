# velmor.dll: the core plus the C exports. The export table comes from a
# module-definition file written from the export list (tests/exports.txt)
# and the compiled exports (make_def.cmake), so it holds exactly the listed
# functions under their plain names. On 32-bit Windows the exports are
# __stdcall; --kill-at strips the argument sizes from the exported names,
# and the import library is made again by dlltool so that it keeps the
# decorated symbols (_GetResponseFor@8) that compilers of stdcall callers
# look for, each bound to the plain name in the DLL.
add_library(velmor_api OBJECT ${VELMOR_API_SOURCES})
target_link_libraries(velmor_api PRIVATE velmor_core)
target_include_directories(velmor_api PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(velmor_api PRIVATE VELMOR_BUILDING_LIBRARY)

set(VELMOR_EXPORT_LIST ${PROJECT_SOURCE_DIR}/tests/exports.txt)
set(VELMOR_DEF_FILE ${PROJECT_BINARY_DIR}/velmor.def)
add_custom_command(OUTPUT ${VELMOR_DEF_FILE}
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:velmor_api>,|>"
          -DEXPORTS=${VELMOR_EXPORT_LIST} -DARCH=${CMAKE_SYSTEM_PROCESSOR} -DOUT=${VELMOR_DEF_FILE}
          -P ${PROJECT_SOURCE_DIR}/cmake/windows/make_def.cmake
  DEPENDS velmor_api $<TARGET_OBJECTS:velmor_api> ${VELMOR_EXPORT_LIST}
          ${PROJECT_SOURCE_DIR}/cmake/windows/make_def.cmake
  COMMENT "Writing velmor.def from the export list"
  VERBATIM)

add_library(velmor SHARED $<TARGET_OBJECTS:velmor_api> ${VELMOR_DEF_FILE})
target_link_libraries(velmor PRIVATE velmor_core)
target_include_directories(velmor PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:include>)
# velmor.dll and libvelmor.dll.a, as hosts and mingw expect them.
set_target_properties(velmor PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(velmor PRIVATE -Wl,--kill-at)
  add_custom_command(TARGET velmor POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --def ${VELMOR_DEF_FILE} --dllname velmor.dll
            --output-lib $<TARGET_LINKER_FILE:velmor>
    COMMENT "Import library with the stdcall symbols"
    VERBATIM)
endif()
