# find_package(KorvelUpdateClient CONFIG) gives the imported target Korvel::UpdateClient: link it
# and #include <KorvelUpdate.h>.
include(${CMAKE_CURRENT_LIST_DIR}/KorvelUpdateClientTargets.cmake)
