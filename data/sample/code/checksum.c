/* Adler-style running checksum of standard input, printed in hex. */
#include <stdio.h>

#define MODULUS 65521u

int main(void) {
    unsigned long a = 1, b = 0;
    int c;
    while ((c = getchar()) != EOF) {
        a = (a + (unsigned char)c) % MODULUS;
        b = (b + a) % MODULUS;
    }
    printf("%08lx\n", (b << 16) | a);
    return 0;
}
