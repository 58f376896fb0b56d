// The captured X answers, for the pipeline's test fixtures.
export { loadFixture } from '../testing/x-answers';
