# Copies the committed sample data into a build's data directory without losing a user's edits.
# cmake -DSRC=<data> -DDST=<build data> -DMANIFEST=<file> -P CopySampleData.cmake
#
# The manifest (kept outside the data directory) holds the hash of every file as last copied. A file
# whose copy still has that hash is brought up to date; one the user has changed since is kept, and
# the build says so. A copy without a manifest entry is replaced, as every build did before.
cmake_minimum_required(VERSION 3.20)

if(EXISTS "${MANIFEST}")
  file(STRINGS "${MANIFEST}" entries)
  foreach(entry IN LISTS entries)
    string(SUBSTRING "${entry}" 0 40 hash)
    string(SUBSTRING "${entry}" 41 -1 rel)
    string(MD5 key "${rel}")
    set(copied_${key} "${hash}")
  endforeach()
endif()

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*")
list(SORT files)
set(manifest "")
foreach(rel IN LISTS files)
  file(SHA1 "${SRC}/${rel}" source_hash)
  string(MD5 key "${rel}")
  set(copy TRUE)
  set(recorded "${source_hash}")
  if(EXISTS "${DST}/${rel}")
    file(SHA1 "${DST}/${rel}" copy_hash)
    if(copy_hash STREQUAL source_hash)
      set(copy FALSE)
    elseif(DEFINED copied_${key} AND NOT copy_hash STREQUAL copied_${key})
      message(STATUS "Keeping the edited ${DST}/${rel}; delete it to get the sample's version")
      set(copy FALSE)
      set(recorded "${copied_${key}}")
    endif()
  endif()
  if(copy)
    configure_file("${SRC}/${rel}" "${DST}/${rel}" COPYONLY)
  endif()
  string(APPEND manifest "${recorded} ${rel}\n")
endforeach()
file(WRITE "${MANIFEST}.tmp" "${manifest}")
file(RENAME "${MANIFEST}.tmp" "${MANIFEST}")
