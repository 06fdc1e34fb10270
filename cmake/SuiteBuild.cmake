# suite_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                [TIMEOUT <seconds>])
# Builds one GoogleTest program and registers each of its tests with CTest,
# so that `ctest -j` runs them in parallel; each test may run 300 seconds
# unless TIMEOUT says otherwise.
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(suite_add_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} suite_testing GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT ${T_TIMEOUT} ENVIRONMENT SUITE_DISPLAY=headless)
  if(T_LABELS)
    list(GET T_LABELS 0 first)
    list(APPEND properties LABELS ${first})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties})
  # The discovered tests' properties are a flat list of pairs, which keeps
  # only the first of several labels; a script run after the discovery
  # gives each test all of them.
  list(LENGTH T_LABELS count)
  if(count GREATER 1)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${script}" "foreach(test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABELS}\")\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# suite_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# Builds one libFuzzer program; only in a SUITE_FUZZ build.
function(suite_add_fuzzer name)
  if(NOT SUITE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} suite_testing)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(suite_fuzz ${name})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake)

# suite_embed_resources(<target> <function> <scripts...>)
# Builds the resource scripts and the pictures they name into the target;
# <function>() gives them as a std::span<const CEmbeddedScript> for
# RegisterProgramResources.
function(suite_embed_resources target symbol)
  set(files "")
  set(images "")
  foreach(f IN LISTS ARGN)
    list(APPEND files ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    # The pictures a script names are found again whenever it changes.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    suite_resource_images(${CMAKE_CURRENT_SOURCE_DIR}/${f} named)
    list(APPEND images ${named})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DSYMBOL=${symbol} "-DFILES=${files}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${files} ${images} ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# suite_add_skin_folder(<target>): the shipped skins (staged by skinlib, at
# SUITE_SKIN_STAGE) are copied beside the target's binary as its "Skin"
# folder. One copy for each build folder, made by a target of that folder:
# copies after each link would have parallel links of one folder removing
# each other's Skin folder. Usable before skinlib's folder is read.
set(SUITE_SKIN_STAGE ${CMAKE_BINARY_DIR}/skinlib/skin-stage)
function(suite_add_skin_folder target)
  string(MD5 folder_key "${CMAKE_CURRENT_BINARY_DIR}")
  string(SUBSTRING ${folder_key} 0 12 folder_key)
  set(skins suite_skin_folder_${folder_key})
  if(NOT TARGET ${skins})
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/Skin.stamp
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/Skin
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${SUITE_SKIN_STAGE} ${CMAKE_CURRENT_BINARY_DIR}/Skin
      COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/Skin.stamp
      DEPENDS ${SUITE_SKIN_STAGE}.stamp
      VERBATIM)
    add_custom_target(${skins} DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/Skin.stamp)
    add_dependencies(${skins} suite_skin_stage)
  endif()
  add_dependencies(${target} ${skins})
endfunction()
