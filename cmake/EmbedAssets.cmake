# Embeds the built front end and the app configuration into a program.
#
# lirn_embed_app_bundle(<target>)
#   Adds to <target> a generated source that registers the embedded bundle
#   (framework/embedded_bundle.h). The front end comes from web/dist/, built
#   first with `npm run build` when LIRN_BUILD_WEB is ON and web/package.json
#   exists; without a front end a small placeholder page is embedded.
set(LIRN_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed-assets.mjs")

function(lirn_embed_app_bundle target)
  find_program(LIRN_NODE node REQUIRED)
  set(web_dir "${CMAKE_SOURCE_DIR}/web")
  set(config_dir "${CMAKE_SOURCE_DIR}/app-config")
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/app_bundle")
  set(out_cpp "${out_dir}/app_bundle.cpp")
  set(out_bin "${out_dir}/app_bundle.bin")

  file(GLOB_RECURSE config_files CONFIGURE_DEPENDS "${config_dir}/*")
  set(deps ${config_files} "${LIRN_EMBED_SCRIPT}")

  if(LIRN_BUILD_WEB AND EXISTS "${web_dir}/package.json")
    set(dist_dir "${web_dir}/dist")
    file(GLOB_RECURSE web_tree CONFIGURE_DEPENDS "${web_dir}/src/*" "${web_dir}/public/*" "${web_dir}/scripts/*")
    file(GLOB web_top CONFIGURE_DEPENDS
      "${web_dir}/index.html" "${web_dir}/*.config.*" "${web_dir}/tsconfig*.json")
    set(web_sources ${web_tree} ${web_top})
    set(stamp "${CMAKE_BINARY_DIR}/web-build.stamp")
    if(NOT TARGET lirn_web_build)
      add_custom_command(
        OUTPUT "${stamp}" "${dist_dir}/index.html"
        COMMAND sh -c "test -d node_modules || npm ci --no-audit --no-fund --loglevel=error"
        COMMAND npm run build
        COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
        WORKING_DIRECTORY "${web_dir}"
        DEPENDS ${web_sources} "${web_dir}/package.json" "${web_dir}/package-lock.json"
        COMMENT "Building the front end (npm run build)"
        VERBATIM)
      add_custom_target(lirn_web_build DEPENDS "${stamp}")
    endif()
    list(APPEND deps "${stamp}" "${dist_dir}/index.html")
  elseif(EXISTS "${web_dir}/dist/index.html")
    set(dist_dir "${web_dir}/dist")
    file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS "${dist_dir}/*")
    list(APPEND deps ${dist_files})
  else()
    set(dist_dir "${config_dir}/placeholder")
  endif()

  add_custom_command(
    OUTPUT "${out_cpp}" "${out_bin}"
    COMMAND "${LIRN_NODE}" "${LIRN_EMBED_SCRIPT}" "${dist_dir}" "${config_dir}" "${out_cpp}" "${out_bin}"
    DEPENDS ${deps}
    COMMENT "Embedding the front end and app configuration"
    VERBATIM)
  target_sources(${target} PRIVATE "${out_cpp}")
  set_source_files_properties("${out_cpp}" PROPERTIES OBJECT_DEPENDS "${out_bin}")
endfunction()
