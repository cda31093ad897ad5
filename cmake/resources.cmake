# The build's resource folder, found beside build/quorvel (and build/asan/quorvel): each folder of
# the repository's resources is linked in, so edits to themes or languages need no rebuild. The
# fonts folder is filled with copies of Debian font files by the font rules.
set(QV_BUILD_RESOURCES ${CMAKE_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${QV_BUILD_RESOURCES})
foreach(sub languages themes icons brand demo)
  if(NOT EXISTS ${QV_BUILD_RESOURCES}/${sub} AND NOT IS_SYMLINK ${QV_BUILD_RESOURCES}/${sub})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/resources/${sub} ${QV_BUILD_RESOURCES}/${sub} SYMBOLIC)
  endif()
endforeach()
