# Debian's header-only libraries, as interface targets usable in both trees: nlohmann's JSON (pavoret_json), stb's
# image writer and reader (pavoret_stb) and CLI11 (pavoret_cli11); zlib (ZLIB::ZLIB), the host's zlib1g-dev in
# the native tree and libz-mingw-w64-dev, linked statically, in the Windows tree; and the deflate that writes the PNG
# pictures (pavoret_deflate). The Windows tree must not search the host's
# /usr/include as a whole (its C library headers would shadow mingw's), so each library's own folder is linked into
# a folder of the build tree that holds nothing else.

set(PAVORET_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third-party/include)
file(MAKE_DIRECTORY ${PAVORET_THIRD_PARTY_INCLUDE})

function(pavoret_header_library target folder)
  set(source /usr/include/${folder})
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} is missing: install the Debian package that provides it (scripts/test.sh does)")
  endif()
  if(NOT EXISTS ${PAVORET_THIRD_PARTY_INCLUDE}/${folder})
    file(CREATE_LINK ${source} ${PAVORET_THIRD_PARTY_INCLUDE}/${folder} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${PAVORET_THIRD_PARTY_INCLUDE})
endfunction()

pavoret_header_library(pavoret_json nlohmann)    # nlohmann-json3-dev: #include <nlohmann/json.hpp>
pavoret_header_library(pavoret_stb stb)          # libstb-dev: #include <stb/stb_image_write.h>
pavoret_header_library(pavoret_cli11 CLI)        # libcli11-dev: #include <CLI/CLI.hpp>

if(WIN32 AND NOT MSVC)
  # The program runs without DLLs of its own: the static library, not the import library of zlib1.dll.
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

# The PNG pictures' deflate: libdeflate (libdeflate-dev) in the native tree, where at its fastest level it takes a
# third of zlib's time for files a few hundredths smaller; Debian builds no libdeflate for Windows, so the Windows
# tree (and a Visual Studio build) writes them with zlib at the same level. The two trees' pictures hold the same
# pixels in different bytes.
add_library(pavoret_deflate INTERFACE)
if(WIN32)
  target_link_libraries(pavoret_deflate INTERFACE ZLIB::ZLIB)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  target_link_libraries(pavoret_deflate INTERFACE PkgConfig::LIBDEFLATE)
  target_compile_definitions(pavoret_deflate INTERFACE PAVORET_LIBDEFLATE)
endif()
