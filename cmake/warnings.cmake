# Warnings for our own targets; third-party headers come from system include
# directories and stay quiet.
function(ostrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    # GCC 12 misreads the frame allocator of Asio's awaitables.
    -Wno-mismatched-new-delete)
endfunction()
