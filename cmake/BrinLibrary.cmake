# brin_library(<name> DIRS <folders...> [DEPS <targets...>] [SYSTEM_DEPS <libs...>])
#
# One static library from every .cpp of the listed folders (picked up at configure time, so a
# new file needs no edit here). A library whose folders hold no source yet becomes an interface
# target, so that its dependents link as soon as its first file lands.
function(brin_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;SYSTEM_DEPS" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_compile_options(${name} PRIVATE ${BRIN_WARNINGS})
    target_include_directories(${name} PUBLIC ${ARG_DIRS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_DIRS})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
  endif()
endfunction()
