/* main.c: the hotdog counter */
int count_dogs(int cats)
{
    return cats * 2; /* a cat has two dogs */
}
