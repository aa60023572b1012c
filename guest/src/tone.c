/* tone [seconds] [hz]: plays a sine (2 s of 440 Hz unless given) to the
 * first sound output, so that the machine's sound output can be heard. */
#include "common.h"
#include "sound.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <sound/asound.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

/* Half of full scale: clearly audible, and no clipping anywhere after it. */
#define TONE_AMPLITUDE 16384.0

static int play(int pcm, unsigned rate, unsigned channels, double seconds, double hz)
{
    unsigned long long frames = (unsigned long long)(seconds * rate), done = 0;
    int16_t samples[4096];
    const size_t per_write = sizeof samples / sizeof samples[0] / channels;
    while (done < frames) {
        size_t n = frames - done < per_write ? (size_t)(frames - done) : per_write;
        for (size_t f = 0; f < n; f++) {
            /* From the frame number, not a running sum: no drift over long tones. */
            double cycles = fmod(hz * (double)(done + f) / rate, 1.0);
            int16_t v = (int16_t)lrint(TONE_AMPLITUDE * sin(2.0 * M_PI * cycles));
            for (unsigned c = 0; c < channels; c++)
                samples[f * channels + c] = v;
        }
        struct snd_xferi transfer = {.buf = samples, .frames = (snd_pcm_uframes_t)n};
        if (ioctl(pcm, SNDRV_PCM_IOCTL_WRITEI_FRAMES, &transfer) != 0) {
            if (errno == EPIPE && ioctl(pcm, SNDRV_PCM_IOCTL_PREPARE) == 0)
                continue; /* underrun: a gap, then on */
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += (unsigned long long)transfer.result;
    }
    /* Until the last sample has left the device. */
    return ioctl(pcm, SNDRV_PCM_IOCTL_DRAIN);
}

int tone_main(int argc, char **argv)
{
    double seconds = 2, hz = 440;
    if (argc > 3 || (argc > 1 && (sscanf(argv[1], "%lf", &seconds) != 1 || seconds <= 0)) ||
        (argc > 2 && (sscanf(argv[2], "%lf", &hz) != 1 || hz <= 0))) {
        fprintf(stderr, "usage: tone [seconds] [hz]\n");
        return 2;
    }
    char device[300];
    if (tm_sound_find_pcm('p', device, sizeof device, 10) != 0) {
        fprintf(stderr, "tone: this machine has no sound output\n");
        return 1;
    }
    unsigned rate = 0, channels = 0;
    int pcm = open(device, O_RDWR | O_CLOEXEC);
    if (pcm < 0 || tm_sound_configure(pcm, &rate, &channels) != 0) {
        fprintf(stderr, "tone: cannot use %s: %s\n", device, strerror(errno));
        return 1;
    }
    if (hz >= rate / 2.0) {
        fprintf(stderr, "tone: %g Hz is above what %u Hz can carry\n", hz, rate);
        close(pcm);
        return 2;
    }
    if (play(pcm, rate, channels, seconds, hz) != 0) {
        fprintf(stderr, "tone: playing failed: %s\n", strerror(errno));
        close(pcm);
        return 1;
    }
    close(pcm);
    printf("tone: %.1f s of %g Hz on %s\n", seconds, hz, device);
    return 0;
}
