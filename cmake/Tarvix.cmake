# Shared build settings and helpers for the modules.

add_library(tarvix_options INTERFACE)
target_compile_options(tarvix_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(tarvix_options INTERFACE QT_NO_KEYWORDS)
if(TARVIX_SANITIZE)
  target_compile_options(tarvix_options INTERFACE -fsanitize=${TARVIX_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(tarvix_options INTERFACE -fsanitize=${TARVIX_SANITIZE})
endif()

# add_subdirectory for every direct child of DIR that has a CMakeLists.txt (and DIR itself).
function(tarvix_add_subdirectories dir)
  set(root ${PROJECT_SOURCE_DIR}/${dir})
  if(EXISTS ${root}/CMakeLists.txt)
    add_subdirectory(${root})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${root}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tarvix_add_library(name [PUBLIC deps...] [PRIVATE deps...]): a static library from the
# .cpp and .h files of the current folder. Includes are written from the project root:
# #include "platform/net/Socket.h".
function(tarvix_add_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC tarvix_options ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# tarvix_add_test(name [GUI] [SKIP_RETURN_CODE n] LIBS libs...): one GoogleTest program from the .cpp files of
# the current folder. GUI tests get a QApplication, the others a QCoreApplication; both
# run on Qt's offscreen platform.
function(tarvix_add_test name)
  cmake_parse_arguments(ARG "GUI" "SKIP_RETURN_CODE" "LIBS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE tarvix_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE tarvix_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tarvix_test_support GTest::gtest
                                        GTest::gmock)
  set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  if(ARG_SKIP_RETURN_CODE)
    list(APPEND properties SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${properties})
endfunction()
