# LuaJIT, compiled by this build from Debian's source package of the luajit2 branch, which
# scripts/install-deps.sh gets through apt. It is built once per build folder, statically, with its
# hook check in compiled code turned on and the project's patches (engine/script/vm/luajit/*.patch)
# applied, and again only when the source or a patch changes. Every program links this copy.
#
# LuaJIT::LuaJIT: the target to link (LuaJIT's C API headers and the static library).
set(BRIVEL_LUAJIT_VERSION 2.1-20230119-1)
set(BRIVEL_LUAJIT_SOURCE "${CMAKE_SOURCE_DIR}/build/deps/luajit2_${BRIVEL_LUAJIT_VERSION}"
    CACHE PATH "Debian's luajit2 source package, unpacked (scripts/install-deps.sh puts it there)")
if(NOT EXISTS "${BRIVEL_LUAJIT_SOURCE}/src/luajit.h")
  message(FATAL_ERROR "LuaJIT's source is not at ${BRIVEL_LUAJIT_SOURCE}: run scripts/install-deps.sh")
endif()

file(GLOB luajit_patches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/script/vm/luajit/*.patch)
list(SORT luajit_patches)
set(luajit_tree ${CMAKE_BINARY_DIR}/luajit)
set(luajit_library ${luajit_tree}/src/libluajit.a)
# The library's initializer, which LuaJIT's shared library and program carry and its static library
# does not: it picks the string hash for the processor (the SSE 4.2 one here).
set(luajit_init ${luajit_tree}/src/lj_init.o)

set(luajit_apply "")
foreach(patch ${luajit_patches})
  list(APPEND luajit_apply COMMAND patch --directory=${luajit_tree} --strip=1 --quiet --input=${patch})
endforeach()

# LuaJIT's own flags, not the build's: the sanitizer builds link it uninstrumented, since its
# collector and compiled code cannot run under the address checker.
set(luajit_cc ${CMAKE_C_COMPILER})
if(CMAKE_C_COMPILER_LAUNCHER)
  set(luajit_cc "${CMAKE_C_COMPILER_LAUNCHER};${CMAKE_C_COMPILER}")
  list(JOIN luajit_cc " " luajit_cc)
endif()
cmake_host_system_information(RESULT luajit_jobs QUERY NUMBER_OF_LOGICAL_CORES)

add_custom_command(
  OUTPUT ${luajit_library} ${luajit_init}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${luajit_tree}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${BRIVEL_LUAJIT_SOURCE} ${luajit_tree}
  ${luajit_apply}
  COMMAND make --no-print-directory -C ${luajit_tree}/src -j${luajit_jobs} libluajit.a lj_init.o
          "CC=${luajit_cc}" BUILDMODE=static "LJCORE_O=ljamalg.o lj_str_hash.o"
          "XCFLAGS=-DLUAJIT_ENABLE_CHECKHOOK" "CCDEBUG=-g" "E=@:"
  DEPENDS ${luajit_patches} ${BRIVEL_LUAJIT_SOURCE}/debian/changelog ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Building LuaJIT ${BRIVEL_LUAJIT_VERSION} with the project's patches"
  VERBATIM)
add_custom_target(luajit_build DEPENDS ${luajit_library} ${luajit_init})

add_library(luajit_static INTERFACE)
# The public headers are the source package's own: no patch changes them.
target_include_directories(luajit_static SYSTEM INTERFACE ${BRIVEL_LUAJIT_SOURCE}/src)
target_link_libraries(luajit_static INTERFACE ${luajit_init} ${luajit_library} m dl)
add_dependencies(luajit_static luajit_build)
add_library(LuaJIT::LuaJIT ALIAS luajit_static)
