# Third-party libraries, from the system (Debian's -dev packages on Linux, the mingw builds of
# scripts/ for Windows).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(pugixml REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(fmt REQUIRED)
if(BUYORDERS_TESTS)
  find_package(GTest REQUIRED)
endif()
