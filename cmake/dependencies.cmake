# Third-party libraries, from the system (Debian's -dev packages on Linux, the mingw builds of
# scripts/windows/build-deps.sh for Windows).
if(WIN32)
  # Everything static: the .exe must not import zlib1.dll, libcurl.dll or the like.
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(Threads REQUIRED)
  find_package(ZLIB REQUIRED)
  # curl's own package file brings CURL::libcurl with its static dependencies (nghttp2, zlib and
  # the Windows libraries Schannel needs) and CURL_STATICLIB.
  find_package(CURL CONFIG REQUIRED)
  # libzip's package file, under the name the Linux build gets from pkg-config.
  find_package(libzip CONFIG REQUIRED)
  add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
  target_link_libraries(PkgConfig::LIBZIP INTERFACE libzip::zip)
  find_package(pugixml REQUIRED)
  # expat's package file, under the name the Linux build gets from FindEXPAT; a static expat needs
  # XML_STATIC where its header is included.
  find_package(expat CONFIG REQUIRED)
  add_library(EXPAT::EXPAT INTERFACE IMPORTED)
  target_link_libraries(EXPAT::EXPAT INTERFACE expat::expat)
  target_compile_definitions(EXPAT::EXPAT INTERFACE XML_STATIC)
  find_package(yaml-cpp REQUIRED)
  if(BUYORDERS_TESTS)
    find_package(GTest REQUIRED)
  endif()
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(pugixml REQUIRED)
find_package(EXPAT REQUIRED)
find_package(yaml-cpp REQUIRED)
if(BUYORDERS_TESTS)
  find_package(GTest REQUIRED)
endif()
