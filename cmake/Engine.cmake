# Helpers shared by the engine folders, the programs, the tests and the benchmarks.
find_package(PkgConfig REQUIRED)
include(GoogleTest)

# brivel_library(NAME [DIRS dir ...] DEPS ... PRIVATE_DEPS ...): a static library of the .cpp files
# of the given folders (not their subfolders), or of every .cpp below the current folder.
# Headers are included as "folder/File.h" from the engine root.
function(brivel_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_DIRS)
    set(sources "")
    foreach(dir ${ARG_DIRS})
      file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
      list(APPEND sources ${found})
    endforeach()
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    # A library whose first source has not arrived yet still links.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/engine)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# brivel_test_suite(NAME SOURCES ... DEPS ...): one GoogleTest program; every test is one ctest case.
function(brivel_test_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/engine)
  target_compile_definitions(${name} PRIVATE BRIVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# brivel_benchmark(NAME SOURCES ... DEPS ...): one Google Benchmark program, built, never run by CI.
function(brivel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE BRIVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
