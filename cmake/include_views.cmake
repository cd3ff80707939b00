# Include folders that show a target's users its own headers and nothing else. Headers are
# included by their path from a folder above them ("sim/board.h", "contract/device_names.h");
# publishing that folder itself (the repository root, src/) would show every other folder in it
# as well. A view is a folder of the build tree that holds links to the published paths alone.
#
# hrx_include_view(TARGET SCOPE BASE DIR PATHS PATH...): each PATH (a folder or a file below
# DIR) becomes includable by that path for TARGET and, as SCOPE (PUBLIC, PRIVATE, INTERFACE)
# says, its users.
function(hrx_include_view target scope)
  cmake_parse_arguments(PARSE_ARGV 2 view "" "BASE" "PATHS")
  string(TOLOWER ${scope} kind)
  set(root ${PROJECT_BINARY_DIR}/include-views/${target}/${kind})
  foreach(path IN LISTS view_PATHS)
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${view_BASE}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
