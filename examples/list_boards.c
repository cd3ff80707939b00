/* Lists the installed boards with HRXEnumerateBoards and identifies each with HRXGetBoardId.
 * The board driver's enumeration reply carries the serial number, the board kind in the high
 * byte and the board number in the low byte of the second word, and the board information word.
 *
 * Build: cc list_boards.c $(pkg-config --cflags --libs hrxdll32) */
#include <stdio.h>

#include "hrxdll32.h"

int main(void) {
    static const char* const kinds[] = {"PIO", "DIO", "ADC", "WDT", "RLY"};
    uint16_t index;
    int found = 0;

    for (index = 0;; ++index) {
        uint32_t serial = 0, info = 0;
        uint16_t kindAndNumber = 0;
        HRXBOARDID board = {0};
        const int32_t status = HRXEnumerateBoards(index, &serial, &kindAndNumber, &info);
        const uint32_t kind = kindAndNumber >> 8;
        const uint8_t number = (uint8_t)(kindAndNumber & 0xFF);
        if (status != HRX_OK) break; /* HRXERR_PCI_BOARD_NOT_FOUND past the last board */
        if (kind < HRX_BOARD_PIO || kind > HRX_BOARD_RLY) continue;
        ++found;
        if (HRXGetBoardId(&board, kind, number) == HRX_OK) {
            printf("%s%u: serial %u, board type %d, base device %s\n", kinds[kind - HRX_BOARD_PIO],
                   number, (unsigned)board.serialNo, (int)board.boardType, board.path);
            HRXReleaseBoardId(&board);
        } else {
            printf("%s%u: serial %u (does not open)\n", kinds[kind - HRX_BOARD_PIO], number,
                   (unsigned)serial);
        }
    }
    printf("%d boards\n", found);
    return found > 0 ? 0 : 1;
}
