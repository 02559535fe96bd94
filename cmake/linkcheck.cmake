# Every folder's headers are reachable from everywhere (the include directory
# is the source root), so what keeps a layer from calling into one above it is
# its link line. A static library is never linked on its own, though, and the
# program links every layer: a call from the framework layer into a window
# would still resolve there. So each library is linked here whole into an
# empty program with nothing but its own link line; a call into a library it
# does not name leaves a symbol unresolved and fails the build.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/linkcheck_main.cpp
     CONTENT "int main() { return 0; }\n")

function(quorvel_check_links)
  foreach(lib IN LISTS ARGN)
    add_executable(${lib}_linkcheck ${CMAKE_BINARY_DIR}/generated/linkcheck_main.cpp)
    target_link_libraries(${lib}_linkcheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    set_target_properties(${lib}_linkcheck PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linkcheck)
  endforeach()
endfunction()
