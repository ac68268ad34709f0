# The service catalogue: one data file per SOME/IP interface, interfaces/<name>/<name>.json
# (format and numbering: interfaces/README.md). A new interface is one more name here; its
# service or client sources and test file follow from the name (services/someip/ or
# services/clients/, tests/services/someip/ or tests/services/clients/).
set(TSRO_CATALOGUE
  allwheeldrive
  antitheftsystem
  authentictime
  basicnotification
  blinkinglight
  chargingmanagementextendedsync
  chassisdynamometermode
  driverdisplay
  drivingprofileselection
  electricdrive
  emergencycall
  environmentalsensordata
  functionenablingexpirationwarning
  highvoltagebattery
  lanemarkings
  maneuverassist
  obdinformation
  operationalsensordata
  overtheairdiagnostic
  parkassist
  parkdistancecontrol
  parkingcoordinator
  rearcrosstrafficalert
  rearradarsystem
  rollingability
  routebasedconsumption
  routebasedenergycontents
  sideassist
  smartchargingstatisticsync
  smartchargingtariff
  timemastersynch
  tirednessdetection
  topviewsetup
  trafficsignassist
  trailerassist
  trailerhitchassist
)

# Included from the root list file before the layers: platform/com compiles the deployment rows.
# Everything generated goes to one folder of the build tree, where "interfaces/<name>/<name>.h"
# resolves.
set(TSRO_CATALOGUE_DIR ${PROJECT_BINARY_DIR}/catalogue)
set(TSRO_CATALOGUE_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/gen_interfaces.py)
set(TSRO_CATALOGUE_DEPLOYMENT_CPP ${TSRO_CATALOGUE_DIR}/someip_deployment_table.cpp)
# The interfaces' names alone ("core/catalogue_services.h"), in a folder of their own: core/ sits
# below interfaces/ and takes this one, not the interfaces' headers.
set(TSRO_CATALOGUE_NAMES_DIR ${TSRO_CATALOGUE_DIR}/names)

set(catalogue_files)
foreach(name IN LISTS TSRO_CATALOGUE)
  list(APPEND catalogue_files ${CMAKE_CURRENT_LIST_DIR}/${name}/${name}.json)
endforeach()
# The generator checks the catalogue and names the interfaces and the files it writes, so a bad
# entry stops the configuration with its message; a changed entry configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${catalogue_files} ${TSRO_CATALOGUE_GENERATOR})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${TSRO_CATALOGUE_GENERATOR} --catalogue ${CMAKE_CURRENT_LIST_DIR} --list
          ${TSRO_CATALOGUE}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE error
  RESULT_VARIABLE status
)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The service catalogue is not valid:\n${error}")
endif()
set(TSRO_OFFERED_INTERFACES)
set(TSRO_CONSUMED_INTERFACES)
set(catalogue_outputs)
string(REPLACE "\n" ";" listing "${listing}")
foreach(line IN LISTS listing)
  if(line MATCHES "^offered (.+)$")
    list(APPEND TSRO_OFFERED_INTERFACES ${CMAKE_MATCH_1})
  elseif(line MATCHES "^consumed (.+)$")
    list(APPEND TSRO_CONSUMED_INTERFACES ${CMAKE_MATCH_1})
  elseif(line MATCHES "^output (.+)$")
    list(APPEND catalogue_outputs ${TSRO_CATALOGUE_DIR}/${CMAKE_MATCH_1})
  endif()
endforeach()

add_custom_command(
  OUTPUT ${catalogue_outputs}
  COMMAND ${Python3_EXECUTABLE} ${TSRO_CATALOGUE_GENERATOR} --catalogue ${CMAKE_CURRENT_LIST_DIR}
          --output ${TSRO_CATALOGUE_DIR} ${TSRO_CATALOGUE}
  DEPENDS ${TSRO_CATALOGUE_GENERATOR} ${catalogue_files}
  COMMENT "Generating the interfaces and the SOME/IP deployment from the service catalogue"
  VERBATIM
)
# Targets that compile generated files depend on this one.
add_custom_target(tsro_catalogue DEPENDS ${catalogue_outputs})
