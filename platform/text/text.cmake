# Embeds a fallback face into the library so that text still draws on a machine without fonts.
# DejaVu Sans is free to redistribute; any scalable face may be named instead.
set(VYREL_EMBED_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" CACHE FILEPATH
  "Face compiled into the library as the last-resort fallback (empty: none)")
if(VYREL_EMBED_FONT AND EXISTS "${VYREL_EMBED_FONT}")
  set(_vy_font_source "${PROJECT_BINARY_DIR}/generated/embedded_font.cpp")
  file(WRITE "${_vy_font_source}.in" "// Generated: the fallback face, bytes of @VY_FONT_FILE@.
__asm__(\".pushsection .rodata\\n\"
        \".balign 16\\n\"
        \".globl vyrel_embedded_font_begin\\n\"
        \".hidden vyrel_embedded_font_begin\\n\"
        \".type vyrel_embedded_font_begin, @object\\n\"
        \"vyrel_embedded_font_begin:\\n\"
        \".incbin \\\"@VY_FONT_FILE@\\\"\\n\"
        \".globl vyrel_embedded_font_end\\n\"
        \".hidden vyrel_embedded_font_end\\n\"
        \".type vyrel_embedded_font_end, @object\\n\"
        \"vyrel_embedded_font_end:\\n\"
        \".byte 0\\n\"
        \".popsection\\n\");
")
  set(VY_FONT_FILE "${VYREL_EMBED_FONT}")
  configure_file("${_vy_font_source}.in" "${_vy_font_source}" @ONLY)
  set_source_files_properties("${_vy_font_source}" PROPERTIES OBJECT_DEPENDS "${VYREL_EMBED_FONT}")
  target_sources(vyrel_objects PRIVATE "${_vy_font_source}")
  # A strong reference from the engine pulls the face out of static archives too.
  set_source_files_properties("${PROJECT_SOURCE_DIR}/platform/text/font_engine.cpp" PROPERTIES
    COMPILE_DEFINITIONS VYREL_HAVE_EMBEDDED_FONT)
else()
  message(STATUS "Vyrel: no face embedded; text needs fontconfig to find one")
endif()
