// For the fast kernels: the address of a table of the context as a value of its own.
#pragma once

// The tables are fields of one record, so the compiler folds a table's offset in the context
// into every access (base + index + displacement). On the kernels' chains of dependent lookups
// that form costs a cycle more per load than base + index on the processors measured; held as
// a value the compiler cannot see through, the table's address takes a register of its own and
// every access the short form. It changes no value and no access.
template <typename T>
[[gnu::always_inline]] inline T* TableBase(T* table) {
    asm("" : "+r"(table));
    return table;
}
