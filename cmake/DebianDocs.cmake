# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged tree before it is
# packed: what a Debian package carries beside the programs. The manual pages
# and the README are compressed, and /usr/share/doc/<package> gets the
# copyright file as it is and the changelog compressed.
set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr)
set(doc ${usr}/share/doc/${CPACK_PACKAGE_NAME})

# gzip -9n: best compression and no name or time stamp in the header, so the
# same input always gives the same bytes.
function(gzip_to source target)
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
  file(CHMOD ${target} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB texts ${usr}/share/man/man*/*.[1-9] ${doc}/*.md)
foreach(text IN LISTS texts)
  gzip_to(${text} ${text}.gz)
  file(REMOVE ${text})
endforeach()

file(MAKE_DIRECTORY ${doc})
file(CHMOD ${usr}/share/doc ${doc} PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE ${CPACK_PELORVANE_PACKAGING_DIR}/copyright ${doc}/copyright)
file(CHMOD ${doc}/copyright PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
gzip_to(${CPACK_PELORVANE_PACKAGING_DIR}/changelog ${doc}/changelog.gz)
