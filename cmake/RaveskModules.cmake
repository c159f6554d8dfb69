# Module and test helpers.
#
# The source tree is layered and dependencies point one way only:
#   platform <- model <- engine <- workflow <- media <- reports <- ui <- app <- screens
# A module may link only the modules before it, and ui (the design system) only
# platform and model: it draws, it never copies, plays or reports. Core modules
# link Qt Core (platform adds Qt DBus and Qt Multimedia for its services);
# media and reports may add Qt Gui; only ui, app and screens may link Qt
# Widgets. These rules are checked here, at configure time, so a wrong link
# fails the build at once; cmake/CheckLayering.cmake checks the includes.

set(RAVESK_LAYERS platform model engine workflow media reports ui app screens)

# Modules that may depend on fewer than all the modules before them.
set(RAVESK_DEPS_ALLOWED_ui platform model)

set(RAVESK_QT_ALLOWED_platform Core DBus Multimedia Concurrent)
set(RAVESK_QT_ALLOWED_model    Core Concurrent)
set(RAVESK_QT_ALLOWED_engine   Core Concurrent)
set(RAVESK_QT_ALLOWED_workflow Core Concurrent)
set(RAVESK_QT_ALLOWED_media    Core Gui Concurrent Multimedia)
set(RAVESK_QT_ALLOWED_reports  Core Gui Concurrent)
set(RAVESK_QT_ALLOWED_ui       Core Gui Widgets)
set(RAVESK_QT_ALLOWED_app      Core Gui Widgets DBus Multimedia Concurrent)
set(RAVESK_QT_ALLOWED_screens  Core Gui Widgets Multimedia Concurrent)

# ravesk_module(<name> [DEPENDS <modules>...] [QT <components>...] [LIBS <targets>...])
# Builds every .cpp below src/<name>/ into the static library ravesk_<name>.
function(ravesk_module name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;QT;LIBS" ${ARGN})
  list(FIND RAVESK_LAYERS ${name} own_index)
  if(own_index EQUAL -1)
    message(FATAL_ERROR "ravesk_module: unknown module '${name}'")
  endif()
  foreach(dep IN LISTS ARG_DEPENDS)
    list(FIND RAVESK_LAYERS ${dep} dep_index)
    if(dep_index EQUAL -1 OR NOT dep_index LESS own_index)
      message(FATAL_ERROR "ravesk_module: '${name}' may not depend on '${dep}' (dependencies point one way)")
    endif()
    if(DEFINED RAVESK_DEPS_ALLOWED_${name} AND NOT dep IN_LIST RAVESK_DEPS_ALLOWED_${name})
      message(FATAL_ERROR "ravesk_module: '${name}' may depend only on ${RAVESK_DEPS_ALLOWED_${name}}, not on '${dep}'")
    endif()
  endforeach()
  foreach(component IN LISTS ARG_QT)
    if(NOT component IN_LIST RAVESK_QT_ALLOWED_${name})
      message(FATAL_ERROR "ravesk_module: '${name}' may not link Qt ${component}")
    endif()
  endforeach()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(ravesk_${name} STATIC ${sources})
  target_include_directories(ravesk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(ravesk_${name} PUBLIC QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
  # A module folder joins the build once it holds code, so a dependency that
  # has no code yet is simply not linked.
  foreach(dep IN LISTS ARG_DEPENDS)
    if(TARGET ravesk_${dep})
      target_link_libraries(ravesk_${name} PUBLIC ravesk_${dep})
    endif()
  endforeach()
  foreach(component IN LISTS ARG_QT)
    target_link_libraries(ravesk_${name} PUBLIC Qt6::${component})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(ravesk_${name} PUBLIC ${ARG_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY RAVESK_MODULES ${name})
endfunction()

# Tests that mount file systems or watch the system's mounts: two of them at
# once would see each other's mounts. The whole application run by a test
# watches them too: a card mounted by another test would be armed there and
# open the offload sheet in the middle of its steps.
set(RAVESK_MOUNT_TESTS platform.volumemounts platform.volumeudisks engine.offload_devices model.store
    workflow.station_mounts screens.settings_newuser app.raveskapp)

# ravesk_test(<module> <source> [LIBS <targets>...] [GUI] [TIMEOUT <s>] [LABELS <l>...])
# One QtTest executable per source file, registered with CTest.
function(ravesk_test module source)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "LIBS;LABELS;SOURCES" ${ARGN})
  get_filename_component(base ${source} NAME_WE)
  string(REGEX REPLACE "^tst_" "" base ${base})
  set(target tst_${module}_${base})
  add_executable(${target} ${source} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ravesk_testsupport Qt6::Test ${ARG_LIBS})
  if(TARGET ravesk_${module})
    target_link_libraries(${target} PRIVATE ravesk_${module})
  endif()
  if(ARG_GUI)
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  endif()
  add_test(NAME ${module}.${base} COMMAND ${target})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${module}.${base} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${module};${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;RAVESK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(${module}.${base} IN_LIST RAVESK_MOUNT_TESTS)
    set_tests_properties(${module}.${base} PROPERTIES RESOURCE_LOCK mounts)
  endif()
endfunction()
