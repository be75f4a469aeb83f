# nimbrel_library(NAME <target> DIRS <folders...> [DEPS <targets...>])
# A static library made of every .cpp file directly inside the given folders.
# Folders are globbed so that a new source file needs no build-file change.
# A library with no sources yet is an interface target carrying its deps.
function(nimbrel_library)
  cmake_parse_arguments(L "" "NAME" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(d ${L_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(srcs)
    add_library(${L_NAME} STATIC ${srcs})
    target_include_directories(${L_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
  else()
    add_library(${L_NAME} INTERFACE)
    target_include_directories(${L_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${L_NAME} INTERFACE ${L_DEPS})
  endif()
endfunction()

# Libraries a test folder links, by the test folder's top-level name:
#   nimbrel_test_libs(<top folder> <targets...>)
# Static registrations (classes, message types, start-up hooks) must survive
# linking, so tests take the engine libraries whole.
function(nimbrel_test_libs top)
  set_property(GLOBAL APPEND PROPERTY NIMBREL_TESTLIBS_${top} ${ARGN})
endfunction()

# nimbrel_link_whole(<target> <libraries...>)
# Links the libraries with every object file kept, so that registrations made
# by static initialisers (classes, message types, start-up hooks) survive.
# The archives also stay on the ordinary link line for their own usage
# requirements; whole-archive objects come first, so nothing is linked twice.
function(nimbrel_link_whole target)
  foreach(l ${ARGN})
    get_target_property(type ${l} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      # One option per library: CMake folds repeated identical options, so a
      # separate "--whole-archive" would apply to the first library only.
      target_link_options(${target} PRIVATE "LINKER:--whole-archive,$<TARGET_FILE:${l}>,--no-whole-archive")
      add_dependencies(${target} ${l})
    endif()
    target_link_libraries(${target} PRIVATE ${l})
  endforeach()
endfunction()
