// When a scrolled table asks for its next page: only while scrolling
// downwards, once the bottom is within 300 px.
export const LOAD_MORE_DISTANCE_PX = 300;

export interface ScrollPosition {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
}

export function wantsMore(now: ScrollPosition, previousTop: number): boolean {
  if (now.scrollTop <= previousTop) return false;
  return now.scrollTop + now.clientHeight >= now.scrollHeight - LOAD_MORE_DISTANCE_PX;
}
