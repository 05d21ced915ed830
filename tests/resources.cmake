# Embeds sample images into resources_test so it can check the build-time registration.
if(TARGET resources_test AND COMMAND vyrel_add_resources)
  vyrel_add_resources(resources_test
    NAME Keyed TYPE GIF FILE ${CMAKE_CURRENT_SOURCE_DIR}/data/images/keyed.gif
    NAME "#101" TYPE "#10" FILE ${CMAKE_CURRENT_SOURCE_DIR}/data/images/pattern.bmp)
  vyrel_add_resources(resources_test MODULE_NULL
    NAME "round icon" TYPE Ico FILE ${CMAKE_CURRENT_SOURCE_DIR}/data/images/round.ico
    NAME EMPTY TYPE RAW FILE ${CMAKE_CURRENT_SOURCE_DIR}/data/images/empty.bin)
endif()
