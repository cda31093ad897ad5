# The fallback fonts shipped in the build's resource folder: copies of freely licensed Debian font
# files (installed by scripts/setup), each with its package's copyright file. Destinations are
# relative to <build>/resources and must match the fallback table in src/app/app_fonts.cpp.
set(QV_FONT_COPIES
  "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf|fonts/Liberation/LiberationSerif-Regular.ttf|fonts-liberation2"
  "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf|fonts/Inter/Inter.var.ttf|fonts-inter-variable"
  "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf|fonts/JetBrains_Mono/JetBrainsMono-Regular.ttf|fonts-jetbrains-mono"
  "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf|fonts/Noto_Color_Emoji/NotoColorEmoji.ttf|fonts-noto-color-emoji"
)
foreach(entry ${QV_FONT_COPIES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 src)
  list(GET parts 1 dst)
  list(GET parts 2 pkg)
  if(EXISTS ${src})
    configure_file(${src} ${CMAKE_BINARY_DIR}/resources/${dst} COPYONLY)
    get_filename_component(dir ${CMAKE_BINARY_DIR}/resources/${dst} DIRECTORY)
    if(EXISTS /usr/share/doc/${pkg}/copyright)
      configure_file(/usr/share/doc/${pkg}/copyright ${dir}/COPYRIGHT COPYONLY)
    endif()
  else()
    message(WARNING "fallback font ${src} is missing: run scripts/setup")
  endif()
endforeach()
