/* What the flood driver module tells the test that loads it, besides its exports. */
#ifndef VEMTIX_TEST_FLOOD_MODULE_H
#define VEMTIX_TEST_FLOOD_MODULE_H

#include <stdint.h>

enum { kFloodRssSamples = 16, kFloodLineMax = 256 };

struct FloodReport {
    long requests;        /* random requests sent or posted, nested ones included */
    long posted;
    long nested;          /* sent from inside a call of the program into the module */
    int maxDepth;         /* deepest nesting of the module's calls */
    long timerExpiries;
    long callbacks;       /* EVT_CALLBACK calls, the pacing ones left out */
    long traceRequests;   /* REQ_ADD_LIST sent */
    long accepted;        /* of those, the lines the program had to log */
    char lastLine[kFloodLineMax]; /* the last of them */
    long rssPages[kFloodRssSamples]; /* resident pages after every 100,000 requests */
    int rssCount;
    int done;             /* every request is out and the expected lines are written */
    int failed;           /* the expected lines could not be written */
};

/* Set before the program starts: the seed, the number of requests, and the file
 * that receives every accepted line as the log must hold it. */
typedef void (*FloodConfigureProc)(uint64_t seed, long requests, const char *expectedPath);
typedef const struct FloodReport *(*FloodProgressProc)(void);

#endif
