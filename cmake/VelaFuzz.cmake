# vela_add_fuzz_targets(LIBS lib...): every fuzz_<name>.cpp of the calling
# folder defines LLVMFuzzerTestOneInput.
#  - With VELA_FUZZ (clang): a libFuzzer program fuzz_<name> per file.
#  - With VELA_TESTS: a replay program that feeds the seed corpus corpus/<name>/
#    to the same function (codec/fuzz/replay_main.cpp), run by ctest as
#    fuzz_replay_<name>.
# bench/fuzz.sh builds the libFuzzer programs and runs a campaign.
function(vela_add_fuzz_targets)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_*.cpp)
  foreach(src ${sources})
    get_filename_component(target ${src} NAME_WE)
    string(REGEX REPLACE "^fuzz_" "" name ${target})
    if(VELA_FUZZ)
      add_executable(${target} ${src})
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${target} PRIVATE ${F_LIBS})
    endif()
    if(VELA_TESTS)
      add_executable(replay_${name} ${src} ${PROJECT_SOURCE_DIR}/codec/fuzz/replay_main.cpp)
      target_link_libraries(replay_${name} PRIVATE ${F_LIBS})
      add_test(NAME fuzz_replay_${name}
               COMMAND replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
      set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT ${VELA_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()
