find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS url CONFIG)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
