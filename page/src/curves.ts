import bezier from 'bezier-easing';

// The same three curves exist twice: as functions for the fill, which is computed
// per frame in script, and as CSS text for element animations.
export const easeInOut = bezier(0.42, 0, 0.58, 1);
export const easeOut = bezier(0, 0, 0.58, 1);
export const pageCurve = bezier(0.22, 1, 0.36, 1);

export const PAGE_CURVE = 'cubic-bezier(0.22, 1, 0.36, 1)';
