# Lays out the site: the page's files as they are, fflate's browser build
# (from npm, which reads and writes zips) as fflate.js with its licence,
# and the module's two forms as a script (upcheat-module.js) that holds
# their bytes in hexadecimal, since a page opened from file:// may load
# scripts but not fetch files.
#   cmake -DMODULE=upcheat.wasm -DPORTABLE_MODULE=upcheat-portable.wasm
#         -DSOURCE_DIR=web -DSITE_DIR=site -DNODE_MODULES=node_modules
#         -DFILES="index.html|style.css|..." -P site.cmake
set(fflate "${NODE_MODULES}/fflate")
if(NOT EXISTS "${fflate}/umd/index.js" OR NOT EXISTS "${fflate}/LICENSE")
  message(FATAL_ERROR "${fflate}/umd/index.js is missing: run `npm ci` in "
    "the source folder first, which installs the page's libraries")
endif()
file(MAKE_DIRECTORY "${SITE_DIR}")
configure_file("${fflate}/umd/index.js" "${SITE_DIR}/fflate.js" COPYONLY)
configure_file("${fflate}/LICENSE" "${SITE_DIR}/fflate-LICENSE.txt" COPYONLY)
string(REPLACE "|" ";" FILES "${FILES}")
foreach(name IN LISTS FILES)
  configure_file("${SOURCE_DIR}/${name}" "${SITE_DIR}/${name}" COPYONLY)
endforeach()
file(READ "${MODULE}" hex HEX)
file(READ "${PORTABLE_MODULE}" portable_hex HEX)
file(WRITE "${SITE_DIR}/upcheat-module.js"
  "// The converter's WebAssembly module, its bytes in hexadecimal: with\n"
  "// SIMD128, and without for a browser that has none.\n"
  "const UPCHEAT_MODULE_HEX =\n  \"${hex}\";\n"
  "const UPCHEAT_PORTABLE_MODULE_HEX =\n  \"${portable_hex}\";\n")
