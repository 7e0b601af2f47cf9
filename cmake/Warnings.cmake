add_compile_options(-Wall -Wextra -Wformat=2 -Wno-format-nonliteral -Wnon-virtual-dtor -Wshadow=local)
