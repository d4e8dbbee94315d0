# corvane_build_paths(TARGET NAME VALUE [NAME VALUE ...])
# Defines the paths of testing/build_paths.h that TARGET uses (VALUE may hold generator expressions
# such as $<TARGET_FILE:…>) in one generated source compiled on its own. Compile definitions would
# put the clone's absolute paths into every batch of the target and keep it from hitting the
# compiler cache in any other clone.
function(corvane_build_paths target)
  set(definitions "")
  set(pairs ${ARGN})
  list(LENGTH pairs length)
  math(EXPR odd "${length} % 2")
  if(length EQUAL 0 OR odd)
    message(FATAL_ERROR "corvane_build_paths(${target}) takes pairs of a name and a value")
  endif()
  while(pairs)
    list(POP_FRONT pairs name value)
    string(APPEND definitions "const char* const ${name} = \"${value}\";\n")
  endwhile()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(source "${binary_dir}/${target}_build_paths.cpp")
  file(GENERATE OUTPUT "${source}" CONTENT
       "#include \"testing/build_paths.h\"\n\nnamespace corvane::build_paths {\n${definitions}}\n")
  get_target_property(source_dir ${target} SOURCE_DIR)
  set_source_files_properties("${source}" DIRECTORY "${source_dir}" PROPERTIES
                              GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE "${source}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()
