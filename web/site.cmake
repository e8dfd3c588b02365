# Lays out the site: the page's files as they are, and the module as a
# script (upcheat-module.js) that holds its bytes in hexadecimal, since a
# page opened from file:// may load scripts but not fetch files.
#   cmake -DMODULE=upcheat.wasm -DSOURCE_DIR=web -DSITE_DIR=site
#         -DFILES="index.html|style.css|..." -P site.cmake
file(MAKE_DIRECTORY "${SITE_DIR}")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(name IN LISTS FILES)
  configure_file("${SOURCE_DIR}/${name}" "${SITE_DIR}/${name}" COPYONLY)
endforeach()
file(READ "${MODULE}" hex HEX)
file(WRITE "${SITE_DIR}/upcheat-module.js"
  "// The converter's WebAssembly module, its bytes in hexadecimal.\n"
  "const UPCHEAT_MODULE_HEX =\n  \"${hex}\";\n")
