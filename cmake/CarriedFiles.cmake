# Carries files inside an executable: each one is compressed with the brotli program at build time
# and its bytes are assembled into a generated source (.incbin), so nothing is read from disk at
# run time and a changed file rebuilds only that source.
find_program(BROTLI_PROGRAM brotli REQUIRED)

# corvanel_carried_page_files(OUT_SOURCE PAGE_DIR ICON_PNG)
# Writes OUT_SOURCE defining carried_page_files() over the page's files under PAGE_DIR (keys "/" +
# the path under it; the page's tests and build files are not carried) and carried_icon_png() over
# ICON_PNG (uncompressed; empty when it does not exist).
function(corvanel_carried_page_files out_source page_dir icon_png)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${page_dir} ${page_dir}/*)
  list(FILTER files EXCLUDE REGEX "(^|/)(tests|node_modules)/|(^|/)CMakeLists\\.txt$|(^|/)\\.")
  list(SORT files)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/carried)
  set(asm "")
  set(table "")
  set(outputs "")
  set(index 0)
  foreach(rel IN LISTS files)
    set(compressed ${work}/page/${rel}.br)
    get_filename_component(folder ${compressed} DIRECTORY)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      # --no-copy-stat: brotli would give the output its source's time cut to whole seconds, older
      # than the source, so every later build would compress the file again.
      COMMAND ${BROTLI_PROGRAM} -f -n -q 11 -o ${compressed} ${page_dir}/${rel}
      DEPENDS ${page_dir}/${rel}
      COMMENT "Compressing page file ${rel}" VERBATIM)
    list(APPEND outputs ${compressed})
    string(APPEND asm "CARRY(corvanel_page_${index}, \"${compressed}\")\n")
    string(APPEND table "    {\"/${rel}\", bytes(corvanel_page_${index}, corvanel_page_${index}_end)},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(icon_asm "")
  set(icon_value "{}")
  if(EXISTS ${icon_png})
    set(icon_asm "CARRY(corvanel_icon, \"${icon_png}\")\n")
    set(icon_value "bytes(corvanel_icon, corvanel_icon_end)")
    list(APPEND outputs ${icon_png})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/carried_files.cpp.in ${out_source} @ONLY)
  set_source_files_properties(${out_source} PROPERTIES OBJECT_DEPENDS "${outputs}")
  add_custom_target(corvanel_carried_files DEPENDS ${outputs})
endfunction()
